// The pairing with the companion game: connecting may wait for the person to confirm the code
// in the game, so the code and its countdown are shown while the call runs; then the status,
// an intent for one creature with the game's answer, and disconnecting.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { BridgeIntentKind, BridgeIntentOutcome, BridgeStatus, CompanionsSnapshot } from '../../bridge/contract';
import { useT } from '../../i18n';
import type { Actions } from '../../shared/use-action';
import { secondsLeft, type Pairing } from './model';

interface Props {
  snapshot: CompanionsSnapshot;
  actions: Actions;
  pairing: Pairing | null;
  onSnapshot: (snapshot: CompanionsSnapshot) => void;
  onPairingOver: () => void;
}

const kinds: BridgeIntentKind[] = ['showCreature', 'openCare', 'feedBasic', 'rest'];

function statusKey(bridge: BridgeStatus) {
  if (bridge.connected && bridge.paired) return 'companions.bridge.paired' as const;
  if (bridge.connected) return 'companions.bridge.connected' as const;
  return 'companions.bridge.disconnected' as const;
}

export function Bridge({ snapshot, actions, pairing, onSnapshot, onPairingOver }: Props) {
  const t = useT();
  const idle = actions.busy === null;
  const connecting = actions.busy === 'bridge-connect';
  const [creature, setCreature] = useState('');
  const [kind, setKind] = useState<BridgeIntentKind>('showCreature');
  const [outcome, setOutcome] = useState<BridgeIntentOutcome | null>(null);
  const { bridge } = snapshot;
  const connect = async () => {
    await actions.run('bridge-connect', async () => onSnapshot(await invoke('companions_bridge_connect')));
    onPairingOver();
  };
  const disconnect = () =>
    actions.run('bridge-disconnect', async () => onSnapshot(await invoke('companions_bridge_disconnect')));
  const target = creature || snapshot.creatures[0]?.creatureId || '';
  const send = () =>
    actions.run('bridge-intent', async () => {
      setOutcome(null);
      const answer = await invoke('companions_bridge_intent', { creatureId: target, kind });
      onSnapshot(answer.snapshot);
      setOutcome(answer.outcome);
    });
  return (
    <section class="companions-bridge" aria-labelledby="companions-bridge-title">
      <h3 id="companions-bridge-title">{t('companions.bridge.title')}</h3>
      <p class="workspace-note">{t('companions.bridge.about')}</p>
      <p data-bridge-status={bridge.connected && bridge.paired ? 'paired' : bridge.connected ? 'connected' : 'disconnected'}>
        {t(statusKey(bridge))}
      </p>
      {bridge.unavailableReason && <p class="workspace-note" role="note">{bridge.unavailableReason}</p>}
      {connecting && pairing && <PairingCode pairing={pairing} />}
      {!connecting && bridge.pairingCode && (
        <p class="workspace-note" data-pending-code={bridge.pairingCode}>
          {t('companions.bridge.lastCode', { code: bridge.pairingCode })}
        </p>
      )}
      <div class="row">
        <button type="button" data-bridge="connect" disabled={!idle} onClick={() => void connect()}>
          {t('companions.bridge.connect')}
        </button>
        <button type="button" data-bridge="disconnect" disabled={!idle || !bridge.connected} onClick={() => void disconnect()}>
          {t('companions.bridge.disconnect')}
        </button>
      </div>
      {bridge.connected && snapshot.creatures.length > 0 && (
        <div class="row companions-intent">
          <label>
            {t('companions.bridge.creature')}
            <select data-bridge="creature" value={target} disabled={!idle}
              onChange={(event) => setCreature(event.currentTarget.value)}>
              {snapshot.creatures.map((entry) => <option key={entry.creatureId} value={entry.creatureId}>{entry.name}</option>)}
            </select>
          </label>
          <label>
            {t('companions.bridge.intent')}
            <select data-bridge="kind" value={kind} disabled={!idle}
              onChange={(event) => setKind(event.currentTarget.value as BridgeIntentKind)}>
              {kinds.map((entry) => <option key={entry} value={entry}>{t(`companions.intent.${entry}`)}</option>)}
            </select>
          </label>
          <button type="button" data-bridge="send" disabled={!idle} onClick={() => void send()}>
            {t('companions.bridge.send')}
          </button>
        </div>
      )}
      {outcome && (
        <p role="status" data-intent-accepted={outcome.accepted}>
          {outcome.accepted
            ? t('companions.intent.accepted', { revision: outcome.revision })
            : outcome.reason
              ? t('companions.intent.refusedBecause', { reason: outcome.reason })
              : t('companions.intent.refused')}
        </p>
      )}
    </section>
  );
}

// The code the game shows, and the seconds left to confirm it there.
function PairingCode({ pairing }: { pairing: Pairing }) {
  const t = useT();
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [pairing]);
  const left = secondsLeft(pairing.announcement, pairing.announcedAt, now);
  return (
    <div class="companions-pairing" role="status" data-pairing-code={pairing.announcement.pairingCode}>
      <p>{t('companions.bridge.code')}</p>
      <p class="companions-code">{pairing.announcement.pairingCode}</p>
      <p data-seconds-left={left}>{t('companions.bridge.confirm', { seconds: left })}</p>
    </div>
  );
}
