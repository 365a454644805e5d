// Reads a JSON array of strings and prints, as one JSON array, how the URL class of this
// JavaScript runtime parses each one: null when it refuses the text.
'use strict';
const fs = require('fs');

const inputs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const results = inputs.map((input) => {
  let url;
  try {
    url = new URL(input);
  } catch {
    return null;
  }
  return {
    href: url.href,
    protocol: url.protocol,
    username: url.username,
    password: url.password,
    hostname: url.hostname,
    port: url.port,
    pathname: url.pathname,
    search: url.search,
    hash: url.hash,
  };
});
process.stdout.write(JSON.stringify(results));
