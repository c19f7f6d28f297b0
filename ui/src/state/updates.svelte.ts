// The update flow behind the settings panel: a check asks the shell's
// self-update service for a newer release; an install downloads, verifies and
// installs it, then restarts the program. A check and an install never
// overlap: each refuses to start while the other's state holds.

import { errorText, invoke as bridgeInvoke, nativeBridge } from './bridge';
import type { Invoke } from './bridge';

// `nochannel`: a manual check in a build without an update channel.
export type UpdateState = 'idle' | 'checking' | 'available' | 'downloading' | 'uptodate' | 'nochannel' | 'error';

/** The release a check found, held by the shell under `rid`. */
export interface UpdateRecord {
  rid: number;
  version: string;
}

/** The shell's answer when the build has no update channel: it asked nobody. */
export interface NoUpdateChannel {
  channel: 'none';
}

function isNoChannel(answer: UpdateRecord | NoUpdateChannel): answer is NoUpdateChannel {
  return (answer as Partial<NoUpdateChannel>).channel === 'none';
}

/** What the download reports on its channel. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** Makes a callback channel to hand to the native side. */
export type MakeChannel = <T>(onmessage: (message: T) => void) => { toJSON(): string };

export interface UpdateFlowOptions {
  invoke?: Invoke;
  channel?: MakeChannel;
}

const nativeChannel: MakeChannel = (onmessage) => nativeBridge().channel(onmessage);

function logDownload(message: DownloadEvent): void {
  switch (message.event) {
    case 'Started':
      console.info('update download started', message.data?.contentLength);
      break;
    case 'Progress':
      console.info('update progress', message.data?.chunkLength);
      break;
    case 'Finished':
      console.info('update download finished');
      break;
  }
}

export class UpdateFlow {
  updateState = $state<UpdateState>('idle');
  pendingUpdate = $state.raw<UpdateRecord | null>(null);
  updateError = $state<string | null>(null);

  #invoke: Invoke;
  #channel: MakeChannel;

  constructor(options: UpdateFlowOptions = {}) {
    this.#invoke = options.invoke ?? bridgeInvoke;
    this.#channel = options.channel ?? nativeChannel;
  }

  /** Busy: no check and no install may start. */
  get busy(): boolean {
    return this.updateState === 'checking' || this.updateState === 'downloading';
  }

  /** `manual` for the button; the start-up check is silent when it finds nothing. */
  async checkForUpdate(manual: boolean): Promise<void> {
    if (this.busy) return;
    // Set before the first await, so a second click finds the check running.
    this.updateState = 'checking';
    this.updateError = null;
    if (manual) this.#hold(null);
    let found: UpdateRecord | NoUpdateChannel | null;
    try {
      found = await this.#invoke<UpdateRecord | NoUpdateChannel | null>('updater.check');
    } catch (error) {
      this.updateError = errorText(error);
      this.updateState = 'error';
      return;
    }
    if (found !== null && typeof found === 'object' && isNoChannel(found)) {
      // Not a failure: this build was made without a channel. Only the button says so.
      this.updateState = manual ? 'nochannel' : 'idle';
      return;
    }
    if (found !== null && typeof found === 'object') {
      this.#hold(found);
      this.updateState = 'available';
      return;
    }
    this.updateState = manual ? 'uptodate' : 'idle';
  }

  /** Only from `available`: download and install the held release, then restart. */
  async installUpdate(): Promise<void> {
    const update = this.pendingUpdate;
    if (this.updateState !== 'available' || update === null) return;
    this.updateState = 'downloading';
    this.updateError = null;
    try {
      const onEvent = this.#channel<DownloadEvent>(logDownload);
      await this.#invoke('updater.download_and_install', { rid: update.rid, onEvent });
      // The page ends with the restart; it only answers when it failed.
      await this.#invoke('process.restart');
    } catch (error) {
      // The record stays held, but only a new check offers it again.
      this.updateError = errorText(error);
      this.updateState = 'error';
    }
  }

  /** Keeps `next` as the pending release and lets the shell drop the one it replaces. */
  #hold(next: UpdateRecord | null): void {
    const previous = this.pendingUpdate;
    this.pendingUpdate = next;
    if (previous !== null && previous.rid !== next?.rid) {
      this.#invoke('resources.close', { rid: previous.rid }).catch((error: unknown) =>
        console.warn('releasing the update record failed:', errorText(error)),
      );
    }
  }
}
