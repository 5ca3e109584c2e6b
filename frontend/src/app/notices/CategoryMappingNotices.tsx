import { useEffect, useRef } from "react";
import { useNavigate } from "react-router";
import { api } from "../../shared/api";
import { CATEGORY_MAPPING_EVENT, type CategoryMappingNotice } from "../../shared/enrichment/EnrichmentContext";
import { lookupFileId } from "../../shared/project/fileLookup";
import { useActiveProject } from "../../shared/project/ActiveProjectContext";
import { useToast } from "../../shared/toast/ToastContext";
import { encodingShownKey, mappingToastText, needsReviewCount, reviewSentence } from "./noticeRules";

const STACK_WINDOW_MS = 30_000;

interface Stack {
  toastId: number;
  datasets: { name: string; note: string | null }[];
  review: number;
}

const wasShown = (key: string) => {
  try {
    return sessionStorage.getItem(key) === "shown";
  } catch {
    return false;
  }
};
const markShown = (key: string) => {
  try {
    sessionStorage.setItem(key, "shown");
  } catch {
    /* without session storage a notice may show again after a reload */
  }
};

/** The text of the stacked toast that gathers notices arriving soon after one was shown. */
export function stackText(datasets: { name: string; note: string | null }[], review: number): string {
  let text =
    datasets.length === 1 ? `Category mappings are ready for ${datasets[0].name}.` : `Category mappings are ready for ${datasets.length} more datasets.`;
  if (review > 0) text += ` ${reviewSentence(review)}`;
  const notes = datasets.filter((d) => d.note);
  if (datasets.length === 1 && notes.length) text += ` ${notes[0].note}`;
  else for (const d of notes) text += ` ${d.name}: ${d.note}`;
  return text;
}

/** Toasts when a dataset's text categories were turned into numbers, once per dataset. */
export function CategoryMappingNotices() {
  const { toast, update } = useToast();
  const navigate = useNavigate();
  const project = useActiveProject();
  const lastShownAt = useRef(0);
  const stack = useRef<Stack | null>(null);

  useEffect(() => {
    const review = async (n: CategoryMappingNotice) => {
      if (n.projectId && n.projectId !== project.activeProject) {
        try {
          const projects = await api.get("/projects");
          const found = (projects ?? []).find((p) => String(p.id) === n.projectId);
          if (!found) {
            navigate("/files");
            return;
          }
          project.setActiveProject(found);
        } catch {
          navigate("/files");
          return;
        }
      }
      project.setActiveDataset(n.datasetName);
      // Without the file the review opens the encodings tab of the schema page instead.
      const fileId = await lookupFileId(n.datasetName, n.projectId ?? project.activeProject).catch(() => null);
      navigate(fileId ? `/files/${fileId}?tab=columns` : "/schema?tab=encodings");
    };

    const show = (n: CategoryMappingNotice, forced: boolean) => {
      const key = encodingShownKey(n.datasetName, n.projectId);
      if (!forced && wasShown(key)) return;
      markShown(key);
      const entries = n.data;
      const k = needsReviewCount(entries);
      toast({
        variant: k > 0 ? "warning" : "info",
        duration: k > 0 ? 0 : undefined,
        message: mappingToastText(n.datasetName, entries.length, k, n.note),
        action: { label: "Review", onClick: () => void review(n) },
      });
      lastShownAt.current = Date.now();
      stack.current = null;
    };

    const onNotice = (e: Event) => {
      const n = (e as CustomEvent<CategoryMappingNotice>).detail;
      if (!n?.datasetName) return;
      const key = encodingShownKey(n.datasetName, n.projectId);
      if (wasShown(key)) return;
      if (Date.now() - lastShownAt.current < STACK_WINDOW_MS) {
        // Soon after another notice: gathered into one stacked toast instead of a new one each.
        markShown(key);
        const k = needsReviewCount(n.data);
        const s: Stack = stack.current ?? { toastId: -1, datasets: [], review: 0 };
        s.datasets.push({ name: n.datasetName, note: n.note });
        s.review += k;
        const options = {
          variant: (s.review > 0 ? "warning" : "info") as "warning" | "info",
          duration: s.review > 0 ? 0 : undefined,
          message: stackText(s.datasets, s.review),
          action: { label: "Review", onClick: () => show(n, true) },
        };
        if (s.toastId < 0) s.toastId = toast(options);
        else update(s.toastId, options);
        stack.current = s;
        return;
      }
      show(n, false);
    };
    window.addEventListener(CATEGORY_MAPPING_EVENT, onNotice);
    return () => window.removeEventListener(CATEGORY_MAPPING_EVENT, onNotice);
  }, [toast, update, navigate, project]);
  return null;
}
