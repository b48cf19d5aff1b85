# Writes a C++ file that holds the web page's files as arrays, so that the
# program serves them from itself and never from a path a request names.
#   cmake -DOUTPUT=file.cpp -DPAGE_DIR=dir -DFILES=index.html,main.js,... -P embed_page.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(body "")
set(table "")
set(n 0)
foreach(name IN LISTS FILES)
  file(READ "${PAGE_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('[^']+',){24})" "\\1\n    " bytes "${bytes}")
  if(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  elseif(name MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  elseif(name MATCHES "\\.svg$")
    set(type "image/svg+xml")
  else()
    message(FATAL_ERROR "embed_page: no content type for ${name}")
  endif()
  string(APPEND body "constexpr char kFile${n}[] = {\n    ${bytes}'\\0'};\n")
  string(APPEND table "    {\"${name}\", \"${type}\", {kFile${n}, ${size}}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made at build time by cmake/embed_page.cmake from the page's files.\n"
  "#include \"host/web/web_gate.h\"\n\nnamespace host::web {\n\n"
  "extern const Asset kPageAssets[];\nextern const size_t kPageAssetCount;\n\nnamespace {\n${body}}  // namespace\n\n"
  "const Asset kPageAssets[] = {\n${table}};\nconst size_t kPageAssetCount = ${n};\n\n}  // namespace host::web\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
