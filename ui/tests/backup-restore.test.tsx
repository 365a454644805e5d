import { describe, expect, it } from 'vitest';
import type { VersionFileHit } from '../src/bridge/contract';
import { folderRows, wantedFiles } from '../src/modules/backup/Restore';

const files: VersionFileHit[] = [
  { relativePath: '00-Notas/Olá mundo ✓.txt', bytes: 3, modifiedMs: 1 },
  { relativePath: '00-Notas/sub/a.txt', bytes: 5, modifiedMs: 1 },
  { relativePath: '00-Notas/sub/b.txt', bytes: 7, modifiedMs: 1 },
  { relativePath: '01-Fotos/mar.jpg', bytes: 11, modifiedMs: 1 },
];

describe('a version browsed by folders', () => {
  it.each([
    ['the top', '', [['00-Notas/', '00-Notas', 15, true], ['01-Fotos/', '01-Fotos', 11, true]]],
    ['a source folder', '00-Notas/', [['00-Notas/sub/', 'sub', 12, true], ['00-Notas/Olá mundo ✓.txt', 'Olá mundo ✓.txt', 3, false]]],
    ['a folder below it', '00-Notas/sub/', [['00-Notas/sub/a.txt', 'a.txt', 5, false], ['00-Notas/sub/b.txt', 'b.txt', 7, false]]],
  ])('shows %s as its folders, with the bytes below each, then its files', (_name, at, rows) => {
    expect(folderRows(files, at).map((row) => [row.path, row.name, row.bytes, row.folder])).toEqual(rows);
  });

  it.each([
    ['nothing chosen: the whole version', [], []],
    ['files alone', ['01-Fotos/mar.jpg'], ['01-Fotos/mar.jpg']],
    ['a folder: every file below it, and a file beside', ['00-Notas/sub/', '01-Fotos/mar.jpg'],
      ['00-Notas/sub/a.txt', '00-Notas/sub/b.txt', '01-Fotos/mar.jpg']],
  ])('restores %s', (_name, chosen, wanted) => {
    expect(wantedFiles(files, new Set(chosen))).toEqual(wanted);
  });
});
