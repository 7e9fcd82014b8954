# Writes page_assets.cpp: the page's files as byte arrays, so that the
# program serves them from memory. Run by the build (serve.cmake) with
# PAGE_DIR (the sources) and OUTPUT (the file to write).
set(assets
  "index.html|/|text/html\; charset=utf-8"
  "page.css|/page.css|text/css\; charset=utf-8"
  "page.js|/page.js|text/javascript\; charset=utf-8")
set(arrays "")
set(table "")
set(n 0)
foreach(asset ${assets})
  string(REPLACE "|" ";" fields "${asset}")
  list(GET fields 0 file)
  list(GET fields 1 path)
  list(GET fields 2 type)
  file(READ ${PAGE_DIR}/${file} bytes HEX)
  string(LENGTH "${bytes}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
  string(APPEND arrays "const char asset_${n}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${path}\", \"${type}\", std::string_view(asset_${n}, ${size})},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUTPUT}.new
  "// Made by host/serve/embed_page.cmake from host/serve/page/; do not edit.\n"
  "#include \"host/serve/page_assets.h\"\n\n"
  "namespace glimra_host {\n\nnamespace {\n\n${arrays}\n"
  "const PageAsset assets[] = {\n${table}};\n\n}  // namespace\n\n"
  "const PageAsset* page_asset(std::string_view path) {\n"
  "  for (const PageAsset& asset : assets)\n"
  "    if (asset.path == path) return &asset;\n"
  "  return nullptr;\n}\n\n}  // namespace glimra_host\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
