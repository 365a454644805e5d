// What a Word or Excel file holds that the editor cannot carry into the file it writes back,
// found in the file's own parts: tracked changes, comments, notes, charts, macros, merged cells
// and the like. Writing such a file back would lose them, so the page says so when the file
// opens and saves the work as a new file instead, leaving the original as it was.
import { bytesOf } from './bytes';

export type Unkept =
  | 'trackedChanges' | 'comments' | 'notes' | 'headersFooters' | 'charts' | 'drawings' | 'macros' | 'links' | 'fields'
  | 'formatting' | 'pivotTables' | 'rules' | 'names';

// A part of the package whose presence is the sign, or whose text holds it.
interface Sign {
  what: Unkept;
  parts: RegExp;
  holds?: RegExp;
}

const wordBody = /^word\/document\.xml$/;
const wordSigns: Sign[] = [
  { what: 'trackedChanges', parts: wordBody, holds: /<w:(ins|del|moveFrom|moveTo)[ >]/ },
  { what: 'comments', parts: wordBody, holds: /<w:commentReference[ />]/ },
  { what: 'notes', parts: wordBody, holds: /<w:(footnote|endnote)Reference[ />]/ },
  { what: 'headersFooters', parts: wordBody, holds: /<w:(header|footer)Reference[ />]/ },
  { what: 'charts', parts: /^word\/charts\// },
  { what: 'drawings', parts: wordBody, holds: /<(w:txbxContent|w:object|m:oMath|wps:wsp|v:shape)[ >]/ },
  // A picture in a table's cell: the cells hold text alone.
  { what: 'drawings', parts: wordBody, holds: /<w:tc[ >](?:(?!<\/w:tc>)[\s\S])*?<w:drawing[ >]/ },
  { what: 'macros', parts: /^word\/vbaProject\.bin$/ },
  // Links within the document, and links to anything but a web page or a mail.
  { what: 'links', parts: wordBody, holds: /<w:hyperlink [^>]*w:anchor=/ },
  { what: 'links', parts: /^word\/_rels\/document\.xml\.rels$/, holds: /<Relationship (?=[^>]*\/hyperlink")(?=[^>]*Target="(?!https?:\/\/|mailto:))/i },
  { what: 'fields', parts: wordBody, holds: /<w:(fldSimple|fldChar)[ />]/ },
  {
    what: 'formatting', parts: wordBody,
    holds: /<w:(color|sz|rFonts|u|strike|dstrike|highlight|shd|vertAlign|caps|smallCaps)[ />]|<w:jc w:val="(center|right|both|end|distribute)"/,
  },
];

const sheetParts = /^xl\/worksheets\/[^/]+\.xml$/;
const sheetSigns: Sign[] = [
  { what: 'comments', parts: /^xl\/(comments|threadedComments)[^/]*(\.xml$|\/)/ },
  { what: 'charts', parts: /^xl\/charts\// },
  // Pictures and shapes; the older drawing parts beside them (.vml) only place comments.
  { what: 'drawings', parts: /^xl\/drawings\/[^/]+\.xml$/ },
  { what: 'macros', parts: /^xl\/vbaProject\.bin$/ },
  { what: 'links', parts: sheetParts, holds: /<hyperlink / },
  { what: 'pivotTables', parts: /^xl\/pivot(Tables|Cache)\// },
  { what: 'rules', parts: sheetParts, holds: /<(conditionalFormatting|dataValidation)[ >]/ },
  { what: 'names', parts: /^xl\/workbook\.xml$/, holds: /<definedName / },
  { what: 'formatting', parts: /^xl\/styles\.xml$/, holds: /<(b|i|u|strike)\/>|<patternFill patternType="(?!none"|gray125")|<(left|right|top|bottom) style=|<alignment / },
  { what: 'formatting', parts: sheetParts, holds: /custom(Width|Height)="(1|true)"/ },
  { what: 'formatting', parts: /^xl\/sharedStrings\.xml$/, holds: /<r>/ },
];

// What of `signs` the package holds, each once, in the order of the signs.
async function found(base64: string, signs: Sign[]): Promise<Unkept[]> {
  const { default: JSZip } = await import('jszip');
  const zip = await JSZip.loadAsync(bytesOf(base64));
  const names = Object.keys(zip.files);
  const texts = new Map<string, Promise<string>>();
  const text = (name: string) => texts.get(name) ?? texts.set(name, zip.file(name)!.async('string')).get(name)!;
  const kept: Unkept[] = [];
  for (const sign of signs) {
    if (kept.includes(sign.what)) continue;
    for (const name of names.filter((each) => sign.parts.test(each) && !zip.files[each]!.dir))
      if (!sign.holds || sign.holds.test(await text(name))) {
        kept.push(sign.what);
        break;
      }
  }
  return kept;
}

export function unkeptParts(format: 'docx' | 'xlsx', base64: string): Promise<Unkept[]> {
  return found(base64, format === 'docx' ? wordSigns : sheetSigns);
}
