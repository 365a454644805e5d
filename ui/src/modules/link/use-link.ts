// The link as the page holds it: the overview the last read left, with the receive folder,
// the coverage, the presentation control and the handoffs read beside it, the session just
// opened (its code and link are shown only then) and the offers made from this page. Every
// change is a page action and reads the overview again after it.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type {
  LinkControlView, LinkCoverageReport, LinkDestinationView, LinkHandoffTicket, LinkOpenedSession, LinkOverview, LinkTransferOffer,
} from '../../bridge/contract';
import { useActions, useChangeThenRead, type Actions } from '../../shared/use-action';

export interface LinkPageState {
  overview: LinkOverview | null;
  destination: LinkDestinationView | null;
  coverage: LinkCoverageReport | null;
  control: LinkControlView | null;
  handoffs: LinkHandoffTicket[];
  opened: LinkOpenedSession | null;
  offers: LinkTransferOffer[];
  actions: Actions;
  refresh: () => Promise<void>;
  // Runs `work` as the page action `name`, then reads everything again; answers its value.
  change: <T>(name: string, work: () => Promise<T>) => Promise<T | undefined>;
  setOpened: (session: LinkOpenedSession | null) => void;
  setControl: (control: LinkControlView) => void;
  setDestination: (destination: LinkDestinationView) => void;
  // Shows an offer's latest state, adding it when it is new.
  showOffer: (offer: LinkTransferOffer) => void;
}

export function useLink(): LinkPageState {
  const actions = useActions();
  const [overview, setOverview] = useState<LinkOverview | null>(null);
  const [destination, setDestination] = useState<LinkDestinationView | null>(null);
  const [coverage, setCoverage] = useState<LinkCoverageReport | null>(null);
  const [control, setControl] = useState<LinkControlView | null>(null);
  const [handoffs, setHandoffs] = useState<LinkHandoffTicket[]>([]);
  const [opened, setOpened] = useState<LinkOpenedSession | null>(null);
  const [offers, setOffers] = useState<LinkTransferOffer[]>([]);

  const read = useCallback(async () => {
    setOverview(await invoke('zelvo_link_overview', { request: {} }));
    setDestination(await invoke('zelvo_link_destination', { request: {} }));
    setCoverage(await invoke('zelvo_link_coverage', { request: {} }));
    setControl(await invoke('zelvo_link_control_status', { request: {} }));
    setHandoffs(await invoke('zelvo_link_handoffs', { request: {} }));
  }, []);

  const refresh = useCallback(async () => {
    await actions.run('refresh', read);
  }, [actions.run, read]);

  const change = useChangeThenRead(actions, read);

  const showOffer = useCallback((offer: LinkTransferOffer) => {
    setOffers((shown) =>
      shown.some((each) => each.offerId === offer.offerId) ? shown.map((each) => (each.offerId === offer.offerId ? offer : each)) : [...shown, offer]);
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  return { overview, destination, coverage, control, handoffs, opened, offers, actions, refresh, change, setOpened, setControl, setDestination, showOffer };
}
