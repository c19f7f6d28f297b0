import { mount } from 'svelte';
import AppShell from './AppShell.svelte';

const target = document.getElementById('app');
if (!target) throw new Error('#app root not found in index.html');
mount(AppShell, { target });
