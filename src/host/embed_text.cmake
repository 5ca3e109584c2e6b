# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<qualified name> -P embed_text.cmake
# Writes a C++ source that holds the text of INPUT as a constant string.
file(READ ${INPUT} text)
set(delim "ORVEN_EMBED")
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}; do not edit.\nnamespace orven::host {\nextern const char* const ${SYMBOL};\nconst char* const ${SYMBOL} = R\"${delim}(${text})${delim}\";\n}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
