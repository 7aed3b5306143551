// The stand-in engine as a module built before colours, element information and the
// spatial tree existed: the same model without those three operations.

export {
  default,
  close_ifc,
  mesh_chunk,
  mesh_linear_memory_bytes,
  mesh_manifest,
  mesh_session_stats,
  open_ifc,
} from './fake-engine';
