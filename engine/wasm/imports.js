// Functions the module imports from its host (the glue gives them in `env`).
// Listed here so the link knows them; these bodies are never used.
mergeInto(LibraryManager.library, {
  qx_progress: function (phase, done, total) {},
});
