// The main window's page: the hub's shell.
import './styles/main.css';
import { render } from 'preact';
import { suppressEngineMenu } from './shared/ContextMenu';
import { App } from './shell/App';

suppressEngineMenu();

const root = document.getElementById('root');
if (root) render(<App />, root);
