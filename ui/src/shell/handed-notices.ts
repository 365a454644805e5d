// Reminders and alerts the backend hands to the window while it has the person's attention.
// The agenda's and the focus page show them on their own tab; while another tab is shown the
// shell says them as a notice that stays until the person closes it, so that none goes unseen.
// The agenda's tab still lists a reminder until it is answered there.
import { useEffect, useRef } from 'preact/hooks';
import type { AlertEvent, ReminderSweep } from '../bridge/contract';
import { listen } from '../bridge/events';
import { format } from '../i18n';
import type { ToastText } from '../shared/Toasts';
import { chime } from '../shared/chime';
import { formatCivilText } from '../shared/format';

export const agendaTab = 'com.zelvo.agenda';
export const focusTab = 'com.zelvo.focus';

export interface Tabs {
  active: string;
  open: string[];
}

export function useHandedNotices(tabs: Tabs, say: (text: ToastText) => void): void {
  const shown = useRef({ tabs, say });
  shown.current = { tabs, say };

  useEffect(() => {
    const reminders = listen('zelvo://agenda-reminders-due', (sweep: ReminderSweep) => {
      const { tabs, say } = shown.current;
      if (tabs.active === agendaTab) return;
      // Written in the language shown, even when it changes while the notice stays up.
      for (const due of [...sweep.due, ...sweep.missed]) {
        say({ write: (i18n) => format(i18n.texts['notice.reminderDue'], { title: due.title, time: formatCivilText(due.occurrenceLocal, i18n.locale) }) });
      }
    });
    const alerts = listen('zelvo://focus-alerts', (raised: AlertEvent[]) => {
      const { tabs, say } = shown.current;
      if (tabs.active === focusTab) return;
      // An open focus page plays its own tone for what it is handed.
      if (!tabs.open.includes(focusTab) && raised.some((alert) => alert.sound)) chime();
      for (const alert of raised) if (alert.visual) say(alert.message);
    });
    return () => {
      void reminders.then((unlisten) => unlisten());
      void alerts.then((unlisten) => unlisten());
    };
  }, []);
}
