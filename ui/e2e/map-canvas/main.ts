// The map canvas alone on a page, for the end-to-end tests of its drawing and input.
import { mount } from 'svelte';
import '../../src/shared/theme.css';
import Harness from './Harness.svelte';

mount(Harness, { target: document.getElementById('app')! });
