import { describe, expect, it } from 'vitest';
import { PairingCode, onlyThisMachine, pairingHost } from '../src/shared/QrCode';
import { mount } from './mount';

describe('a pairing link a phone would open', () => {
  it.each([
    ['zelvo1://127.0.0.1?s=a&c=1&f=x', '127.0.0.1', true],
    ['zelvo1://127.8.9.10?s=a', '127.8.9.10', true],
    ['zelvo1://localhost?s=a', 'localhost', true],
    ['zelvo1://[::1]?s=a', '[::1]', true],
    ['zelvo1://192.168.1.20?s=a', '192.168.1.20', false],
    ['zelvo1://127.example.org?s=a', '127.example.org', false],
    ['zelvo1://casa.local?s=a', 'casa.local', false],
  ])('%s names %s, reachable from this machine alone: %s', (link, host, alone) => {
    expect(pairingHost(link)).toBe(host);
    expect(onlyThisMachine(host)).toBe(alone);
  });

  it.each([
    ['this machine\'s own address', 'zelvo1://127.0.0.1?s=a&c=1&f=x',
      'O endereço deste código (127.0.0.1) só existe neste computador: nenhum telemóvel o consegue abrir. Nesta instalação, não há telemóvel que se ligue.'],
    ['an address of the local network', 'zelvo1://192.168.1.20?s=a&c=1&f=x', null],
  ])('for %s, shows the code and its pairing fields only where a phone can open it, and says so where none can', (_name, link, said) => {
    const host = mount(<PairingCode link={link} label="Código QR"><input data-pairing-field /></PairingCode>);
    expect(host.querySelector('[data-pairing="this-machine-only"]')?.textContent ?? null).toBe(said);
    expect(host.querySelector('svg.qr-code') !== null).toBe(said === null);
    expect(host.querySelector('[data-pairing-field]') !== null).toBe(said === null);
  });
});
