import { extensionOf } from "../../../shared/upload/formats";

export const isTextFormat = (name: string) => ["csv", "tsv", "txt", "gz"].includes(extensionOf(name));
