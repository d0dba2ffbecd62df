# Writes the built site's service worker: site/sw.js with the list of every file the site holds
# (the page itself as './') and a hash of their names and contents in the cache's name, so a build
# that changes any file changes the worker, and the new worker replaces the old cache.
# cmake -DSITE=build-web/site -DWORKER=web/site/sw.js -P service_worker.cmake
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(digests "")
set(entries "  './',\n")
foreach(file IN LISTS files)
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests "${digest} ${file}\n")
  if(NOT file STREQUAL "index.html")
    string(APPEND entries "  '${file}',\n")
  endif()
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 version)

file(READ ${WORKER} worker)
set(source "${worker}")
string(REGEX REPLACE "const VERSION = '[^']*';" "const VERSION = '${version}';" worker "${worker}")
string(REGEX REPLACE "const FILES = \\[[^]]*\\];" "const FILES = [\n${entries}];" worker "${worker}")
if(worker STREQUAL source OR NOT worker MATCHES "const VERSION = '${version}';")
  message(FATAL_ERROR "${WORKER}: no line 'const VERSION = ...;' and 'const FILES = [...];' to fill in")
endif()
file(WRITE ${SITE}/sw.js "${worker}")
list(LENGTH files count)
message(STATUS "sw.js: ${count} files, cache keplo-site-${version}")
