import { mount } from 'svelte';
import AppShell from './AppShell.svelte';
import { settings } from './state/settings.svelte';

const target = document.getElementById('app');
if (!target) throw new Error('#app root not found in index.html');
settings.loadSettings();
mount(AppShell, { target });
