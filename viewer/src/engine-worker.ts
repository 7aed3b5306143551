// The engine worker's entry: one engine module per worker, one worker per open model.
// The page names the glue by URL, so whatever glue the page would have loaded (the
// packaged one, or a test's stand-in served in its place) is the one this worker runs.

import type { EngineGlue } from './mesh-source';
import { createWorkerEndpoint, type PageToWorker, type WorkerToPage } from './worker-protocol';

const scope = self as unknown as {
  postMessage(message: WorkerToPage, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent<PageToWorker>) => void) | null;
};

const handle = createWorkerEndpoint(
  (message, transfer) => scope.postMessage(message, transfer),
  (url) => import(/* @vite-ignore */ url) as Promise<EngineGlue>,
);
scope.onmessage = (event) => void handle(event.data);
