// The stand-in engine as a module that lacks operations the page calls (colours,
// element information, the spatial tree and more): a package whose engine does not
// belong to its page, which the page refuses by name when the module loads.

export {
  default,
  close_ifc,
  mesh_chunk,
  mesh_linear_memory_bytes,
  mesh_manifest,
  mesh_session_stats,
  open_ifc,
} from './fake-engine';
