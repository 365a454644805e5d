// The interface's icons: small line drawings on a 24-unit grid in the text's colour, for
// files by kind, for modules by the catalogue's icon name, and for the controls that would
// otherwise show a bare character. Decorative unless given a label.
import type { ComponentChildren } from 'preact';
import type { ModuleIcon as ModuleIconName } from '../bridge/contract';

interface SvgProps {
  label?: string;
  size?: number;
  children: ComponentChildren;
}

function Svg({ label, size = 20, children }: SvgProps) {
  return (
    <svg
      class="icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      role={label ? 'img' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : 'true'}
      focusable="false"
    >
      {children}
    </svg>
  );
}

// Each drawing as path data, one string per stroke.
type Drawing = readonly string[];

const page = 'M6 3h8l4 4v14H6z M14 3v4h4';

export const fileKinds = ['folder', 'image', 'video', 'audio', 'archive', 'document', 'text', 'file'] as const;
export type FileKind = (typeof fileKinds)[number];

const fileDrawings: Record<FileKind, Drawing> = {
  folder: ['M3 6h6l2 2h10v11H3z'],
  image: [page, 'M8 17l3-4 2 2 2-3 2 5z', 'M9.5 10.5h.01'],
  video: [page, 'M10 11v6l5-3z'],
  audio: [page, 'M10 17.5a1.5 1.5 0 1 1 0-.01V11l5-1.5v6', 'M15 15.5a1.5 1.5 0 1 1 0-.01'],
  archive: [page, 'M11 7h2 M11 10h2 M11 13h2 M10.5 16h3v3h-3z'],
  document: [page, 'M9 12h6 M9 15h6 M9 18h4'],
  text: [page, 'M9 12h6 M9 15h4'],
  file: [page],
};

const extensions: Record<string, FileKind> = {};
const kindExtensions: [FileKind, string][] = [
  ['image', 'png jpg jpeg gif webp bmp tif tiff svg heic avif ico'],
  ['video', 'mp4 mkv mov avi webm m4v wmv mpg mpeg ts'],
  ['audio', 'wav mp3 flac ogg oga opus m4a aac wma aif aiff'],
  ['archive', 'zip 7z rar tar gz tgz bz2 xz zst'],
  ['document', 'pdf doc docx odt rtf xls xlsx ods ppt pptx odp epub'],
  ['text', 'txt md csv json xml yaml yml log ini srt vtt'],
];
for (const [kind, list] of kindExtensions) for (const extension of list.split(' ')) extensions[extension] = kind;

// The kind of a file by its name's extension; a folder is a folder whatever its name.
export function fileKind(name: string, isFolder = false): FileKind {
  if (isFolder) return 'folder';
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return 'file';
  return extensions[name.slice(dot + 1).toLowerCase()] ?? 'file';
}

export function FileIcon({ kind, label, size }: { kind: FileKind; label?: string; size?: number }) {
  return (
    <Svg label={label} size={size}>
      {fileDrawings[kind].map((d) => <path key={d} d={d} />)}
    </Svg>
  );
}

// One drawing per icon name of the module catalogue (a name the catalogue adds fails the type check here).
const moduleDrawings: Record<ModuleIconName, Drawing> = {
  camera: ['M3 7h4l2-2h6l2 2h4v12H3z', 'M12 16a3 3 0 1 0 0-6 3 3 0 0 0 0 6z'],
  audio: ['M4 10v4 M8 7v10 M12 4v16 M16 8v8 M20 11v2'],
  voice: ['M9 4h6v9H9z', 'M6 11a6 6 0 0 0 12 0 M12 17v3 M9 20h6'],
  stream: ['M12 12h.01', 'M8.5 8.5a5 5 0 0 0 0 7 M15.5 8.5a5 5 0 0 1 0 7', 'M5.5 5.5a9 9 0 0 0 0 13 M18.5 5.5a9 9 0 0 1 0 13'],
  eye: ['M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z', 'M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6z'],
  diagnostics: ['M3 12h4l2-5 4 10 2-5h6'],
  files: ['M8 3h8l4 4v10H8z', 'M4 7v14h12'],
  editor: ['M4 20h4L19 9l-4-4L4 16z', 'M13 7l4 4'],
  browser: ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18z', 'M3 12h18 M12 3c3 3 3 15 0 18 M12 3c-3 3-3 15 0 18'],
  folders: ['M3 6h6l2 2h10v11H3z', 'M3 11h18'],
  media: ['M3 5h18v14H3z', 'M10 9v6l5-3z'],
  desktop: ['M3 4h18v12H3z', 'M9 20h6 M12 16v4'],
  link: ['M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1', 'M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1'],
  clipboard: ['M8 4h8v3H8z', 'M8 5H5v16h14V5h-3', 'M8 12h8 M8 16h5'],
  focus: ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18z', 'M12 7v5l3 2'],
  backup: ['M4 12a8 8 0 1 1 2.3 5.7', 'M4 18v-6h6', 'M12 8v4l3 2'],
  house: ['M3 11l9-7 9 7', 'M5 10v10h14V10', 'M10 20v-5h4v5'],
  agenda: ['M4 5h16v15H4z', 'M4 9h16 M8 3v4 M16 3v4'],
  companion: ['M12 20c-5 0-8-3-8-7 0-3 2-5 4-5l1-4 3 3 3-3 1 4c2 0 4 2 4 5 0 4-3 7-8 7z', 'M10 13h.01 M14 13h.01'],
  game: ['M6 8h12a4 4 0 0 1 4 4v2a3 3 0 0 1-5.4 1.8L15 14H9l-1.6 1.8A3 3 0 0 1 2 14v-2a4 4 0 0 1 4-4z', 'M7 11v3 M5.5 12.5h3 M16 12h.01 M18 13.5h.01'],
  karaoke: ['M14 4a4 4 0 1 1 0 .01', 'M11 9l-7 9 2 2 9-7'],
};

export function ModuleIcon({ icon, label, size }: { icon: ModuleIconName; label?: string; size?: number }) {
  const drawing = moduleDrawings[icon] ?? moduleDrawings.files;
  return (
    <Svg label={label} size={size}>
      {drawing.map((d) => <path key={d} d={d} />)}
    </Svg>
  );
}

// The controls' own marks.
const controlDrawings = {
  close: ['M6 6l12 12 M18 6L6 18'],
  left: ['M15 6l-6 6 6 6'],
  right: ['M9 6l6 6-6 6'],
  down: ['M6 9l6 6 6-6'],
  minimize: ['M5 12h14'],
  maximize: ['M5 5h14v14H5z'],
  search: ['M11 18a7 7 0 1 0 0-14 7 7 0 0 0 0 14z', 'M16 16l5 5'],
  up: ['M6 15l6-6 6 6'],
} as const satisfies Record<string, Drawing>;

export type ControlIconName = keyof typeof controlDrawings;

export function ControlIcon({ name, size = 16 }: { name: ControlIconName; size?: number }) {
  return (
    <Svg size={size}>
      {controlDrawings[name].map((d) => <path key={d} d={d} />)}
    </Svg>
  );
}
