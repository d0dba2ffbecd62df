# Runs in CPack after the install into the package's tree, before the .deb is made: the binary
# stripped of its notes, the man pages gzipped, the documentation Debian wants in /usr/share/doc/keplo, all without timestamps, and
# every permission set as Debian wants it whatever the umask of the build was.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})

function(gzip_in_place file)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${file} failed")
  endif()
endfunction()

# CPACK_STRIP_FILES has stripped the binary; the compiler's notes are of no use in it either.
if(CPACK_KEPLO_STRIP)
  execute_process(COMMAND ${CPACK_KEPLO_STRIP} --remove-section=.comment --remove-section=.note
                          ${root}/bin/keplo RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${CPACK_KEPLO_STRIP} ${root}/bin/keplo failed")
  endif()
endif()
foreach(page IN LISTS CPACK_KEPLO_MAN_PAGES)
  gzip_in_place(${root}/${page})
endforeach()
set(doc ${root}/${CPACK_KEPLO_DOC_DIR})
file(MAKE_DIRECTORY ${doc})
file(COPY ${CPACK_KEPLO_DOC_FILES} ${CPACK_KEPLO_CHANGELOG} DESTINATION ${doc})
gzip_in_place(${doc}/changelog)

set(rwx OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(rw OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB_RECURSE entries LIST_DIRECTORIES true ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${entry} OR entry MATCHES "/bin/[^/]+$")
    file(CHMOD ${entry} PERMISSIONS ${rwx})
  else()
    file(CHMOD ${entry} PERMISSIONS ${rw})
  endif()
endforeach()
