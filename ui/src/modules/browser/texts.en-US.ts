// The browser page's texts in English (United States).
import type reference from './texts.pt-PT';

const texts: Record<keyof typeof reference, string> = {
  'browser.tabs': 'Tabs',
  'browser.newTab': 'New tab',
  'browser.newPrivateTab': 'New private tab',
  'browser.private': 'Private',
  'browser.loading': 'Loading',
  'browser.audio': 'Sound',
  'browser.crashed': 'Failed',
  'browser.closeTab': 'Close {title}',
  'browser.back': 'Back',
  'browser.forward': 'Forward',
  'browser.reload': 'Reload',
  'browser.stop': 'Stop',
  'browser.address': 'Address or search',
  'browser.addressHint': 'Type an address or what you are looking for',
  'browser.go': 'Go',
  'browser.dismiss': 'Dismiss notice',
  'browser.noTabs': 'No tabs are open. Type an address or open a new tab.',
  'browser.unsupported': 'The browser needs Zelvo’s window to show pages.',
};

export default texts;
