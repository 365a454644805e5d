// The build refuses chunks that import one another in a circle, however long the circle.
import { describe, expect, it } from 'vitest';
import { chunkCycle } from '../vite.config';

describe('a circle among chunks', () => {
  it.each([
    ['two chunks importing each other', { page: ['dialog'], dialog: ['page'] }, ['page', 'dialog', 'page']],
    ['a chunk importing itself', { page: ['page'] }, ['page', 'page']],
    ['a long way round', { main: ['page'], page: ['shared'], shared: ['dialog'], dialog: ['page'] }, ['page', 'shared', 'dialog', 'page']],
    ['two ways to one chunk', { main: ['page', 'dialog'], page: ['shared'], dialog: ['shared'], shared: [] }, null],
    ['imports of chunks never listed', { main: ['preact'], page: ['preact', 'bridge'] }, null],
  ])('is found in %s', (_, imports, cycle) => {
    expect(chunkCycle(imports)).toEqual(cycle);
  });
});
