// Where a module's page is shown: its bundle is loaded the first time its tab opens (one
// chunk per module, src/modules/<folder>/index.tsx), and the frame says when the page is on
// screen (data-rendered), which the tab self-test waits for. Showing a page starts no work.
import type { FunctionComponent } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { ShellModule } from '../bridge/contract';
import { useT } from '../i18n';
import { WorkspaceScaffold } from './workspace-scaffold';
import type { ShowNotice } from './Toasts';

export interface ModulePageProps {
  module: ShellModule;
  openSettings: () => void;
  showNotice: ShowNotice;
  refreshSnapshot: () => void;
}

type PageModule = { default: FunctionComponent<ModulePageProps> };

const pages = import.meta.glob<PageModule>('../modules/*/index.tsx');

// The folder of a module's page: its id without "com.zelvo."; the camera's is "zelvocam", and
// every game of the library, which runs as a program of its own, has the one game page.
export function pageFolder(module: Pick<ShellModule, 'id' | 'runtimeKind'>): string {
  if (module.runtimeKind === 'standalone_game') return 'games';
  if (module.id === 'com.zelvo.cam') return 'zelvocam';
  return module.id.startsWith('com.zelvo.') ? module.id.slice('com.zelvo.'.length) : module.id;
}

type Loaded = { page: FunctionComponent<ModulePageProps> | null; failed: boolean };

export function ModuleFrame(props: ModulePageProps) {
  const t = useT();
  const load = pages[`../modules/${pageFolder(props.module)}/index.tsx`];
  const [loaded, setLoaded] = useState<Loaded | null>(load ? null : { page: null, failed: false });

  useEffect(() => {
    if (!load) return;
    let current = true;
    load().then(
      (module) => current && setLoaded({ page: module.default, failed: false }),
      () => current && setLoaded({ page: null, failed: true }),
    );
    return () => {
      current = false;
    };
  }, [load]);

  if (!loaded) return <div class="module-frame" data-rendered="false" />;
  const Page = loaded.page;
  return (
    <div class="module-frame" data-rendered={loaded.failed ? 'false' : 'true'}>
      {Page ? (
        <Page {...props} />
      ) : (
        <WorkspaceScaffold {...props} note={loaded.failed ? t('module.loadFailed') : t('module.noPage')} />
      )}
    </div>
  );
}
