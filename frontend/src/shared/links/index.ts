export { useLinks, labelConflictsOf, LabelConflictError, LINKS_STATUSES, type LinksState, type ConfirmBody, type ManyResult } from "./useLinks";
export {
  useMergeRelationCandidates,
  prefillFromCandidates,
  type RelationCandidate,
  type RelationCandidates,
  type KeyPrefill,
  type JoinType,
} from "./useMergeRelationCandidates";
export { LinksPanel, panelLinks, groupProposals } from "./LinksPanel";
export { FilesMap } from "./FilesMap";
export { mapAvailable, buildMapGraph } from "./mapGraph";
export { LinkedDatasetNotice, type LinkSource } from "./LinkedDatasetNotice";
export {
  keySentence,
  fanoutSentence,
  matchRateSentence,
  containmentLevel,
  kindInfo,
  waveSentence,
  listAnd,
  type ContainmentLevel,
  type KindInfo,
} from "./sentences";
export type { LinkRecord, LinkKind, LinkStatus, LinkParams, LabelConflict, MapDataset } from "./types";
