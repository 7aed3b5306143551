/** Sample model files the page build packaged beside the page. */
declare const __QUARNIX_PACKAGED_SAMPLES__: readonly string[];
