// Not translated yet: the English texts stand in.
export { default } from './en-US';
