// The stress page of the map benchmark.
import { mount } from 'svelte';
import '../../src/shared/theme.css';
import Harness from './Harness.svelte';

mount(Harness, { target: document.getElementById('app')! });
