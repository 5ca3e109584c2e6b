/** The text encodings a user may choose when ORVEN reads a file ("" lets ORVEN detect it). */
export const ENCODINGS: Array<{ value: string; label: string }> = [
  { value: "", label: "Auto-detect" },
  { value: "utf8", label: "UTF-8" },
  { value: "latin1", label: "Latin-1 (ISO-8859-1)" },
  { value: "cp1252", label: "Windows-1252" },
  { value: "cp950", label: "Traditional Chinese (Big5)" },
  { value: "big5hkscs", label: "Traditional Chinese, Hong Kong" },
  { value: "gb18030", label: "Simplified Chinese (GB18030)" },
  { value: "cp932", label: "Japanese (Shift-JIS)" },
  { value: "cp949", label: "Korean (EUC-KR)" },
  { value: "cp1256", label: "Arabic (Windows-1256)" },
];
