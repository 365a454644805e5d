// What other apps hand the editor (files the files app proposes, a photo the link forwards):
// accepted, each document the backend opened becomes an open document of the page; the
// backend's refusals and notice are shown as they came.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { EditorAcceptReply } from '../../bridge/contract';
import { useT } from '../../i18n';
import { useIntentInbox } from '../../shared/IntentInbox';
import { IntentInboxPanel } from '../../shared/IntentInboxPanel';
import type { Editor } from './use-editor';

export function Handoffs({ editor }: { editor: Editor }) {
  const t = useT();
  const inbox = useIntentInbox('editor');
  const [reply, setReply] = useState<EditorAcceptReply | null>(null);
  const accept = (intentId: string) =>
    void editor.run('accept', async () => {
      const answer = await invoke('zelvo_intents_accept_in_editor', { request: { intentId } });
      for (const result of answer.results) if (result.opened) await editor.addOpened(result.opened);
      setReply(answer);
      await inbox.refresh();
      await editor.readLists();
    });
  return (
    <div class="editor-handoffs">
      <IntentInboxPanel offers={inbox.offers} error={inbox.error}
        onAccept={(offer) => editor.actions.busy === null && accept(offer.intentId)} onDecline={(offer) => void inbox.decline(offer.intentId)} />
      {reply && (
        <div data-editor="handoff-reply">
          {reply.notice && <p class="workspace-note">{reply.notice}</p>}
          <ul>
            {reply.results.filter((result) => result.refusal).map((result) => (
              <li key={result.label}>{t('editor.handoffs.refused', { name: result.label, reason: result.refusal ?? '' })}</li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
