import { render } from 'preact';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { HandleChooser, type HandleSelection } from '../src/shared/HandleChooser';
import { dialogClosed, settle } from './fake-backend';

describe('HandleChooser', () => {
  beforeEach(() => {
    document.body.innerHTML = '';
  });

  it('offers to choose again with the backend text of a stale selection, and hands on only what the picker chose', async () => {
    const chosen: HandleSelection = { revision: 8, tokens: ['t1', 't2'] };
    const pick = vi.fn().mockResolvedValueOnce(null).mockResolvedValueOnce(chosen).mockRejectedValueOnce('A janela de escolha já está aberta.');
    const onChosen = vi.fn();
    const host = document.body.appendChild(document.createElement('div'));
    const show = (selection: HandleSelection | null, error: string | null) =>
      render(<HandleChooser pick={pick} selection={selection} onChosen={onChosen} error={error} />, host);
    const button = () => host.querySelector('button') as HTMLButtonElement;

    show({ revision: 7, tokens: ['t0'] }, 'A seleção expirou. Escolhe os ficheiros de novo.');
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('A seleção expirou. Escolhe os ficheiros de novo.');
    expect(button().textContent).toBe('Escolher de novo');

    button().click();  // the user closes the picker: nothing changes
    await settle();
    expect(onChosen).not.toHaveBeenCalled();
    button().click();
    await settle();
    expect(onChosen).toHaveBeenCalledWith(chosen);

    show(chosen, null);
    expect(host.querySelector('.chooser-state')?.textContent).toBe('2 escolhidos');
    button().click();  // a picker that fails says why
    await settle();
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('A janela de escolha já está aberta.');
  });

  it('says nothing when the dialog is closed without a choice, and still shows the same words refused without the code', async () => {
    const pick = vi.fn().mockRejectedValueOnce(dialogClosed()).mockRejectedValueOnce('Não foi selecionado nada.');
    const onChosen = vi.fn();
    const host = document.body.appendChild(document.createElement('div'));
    render(<HandleChooser pick={pick} selection={null} onChosen={onChosen} />, host);
    const button = () => host.querySelector('button') as HTMLButtonElement;

    button().click();
    await settle();
    expect(host.querySelector('[role="alert"]')?.textContent ?? '').toBe('');
    expect(button().textContent).toBe('Escolher…');
    expect(onChosen).not.toHaveBeenCalled();

    button().click();
    await settle();
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Não foi selecionado nada.');
  });
});
