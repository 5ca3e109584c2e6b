import { api } from "../../../shared/api";

/** A file the user chose: a path from the shell's dialog, or a file from the browser's input. */
export type ChosenFile = { path: string } | File;

/** The chosen file's path on the backend's side; a browser file is uploaded to its temp folder first. */
export async function fileToBackendPath(chosen: ChosenFile): Promise<string> {
  if (!(chosen instanceof File)) return chosen.path;
  const form = new FormData();
  form.append("file", chosen, chosen.name);
  const r = await api.upload("/system/upload-temp", form);
  if (!r.data?.path) throw new Error("The file could not be handed to ORVEN.");
  return r.data.path;
}
