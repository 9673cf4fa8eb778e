# Makes the compressed listings of decompression_test with Debian's own
# tools, into OUT:
#
#   plain.txt                 the example listing, then a long run of numbered
#                             lines (some 450 KB)
#   plain.txt.EXT             plain.txt compressed: gz, xz, zst, bz2
#   joined.txt                the example listing, then plain.txt
#   joined.txt.EXT            the example listing, an empty file and
#                             plain.txt, each compressed on its own, one after
#                             another in one file (gzip members, xz streams,
#                             zstd frames, bzip2 streams)
#
#   cmake -DLISTING=examples/listing.txt -DOUT=... -DGZIP=... -DXZ=...
#         -DZSTD=... -DBZIP2=... -DSEQ=... -DCAT=... -P make_compressed_listings.cmake
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${SEQ} 1000000 7 1400000
                OUTPUT_FILE ${OUT}/numbers.txt COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CAT} ${LISTING} ${OUT}/numbers.txt
                OUTPUT_FILE ${OUT}/plain.txt COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CAT} ${LISTING} ${OUT}/plain.txt
                OUTPUT_FILE ${OUT}/joined.txt COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${OUT}/empty.txt "")

foreach(kind gz xz zst bz2)
  if(kind STREQUAL gz)
    set(tool ${GZIP} -c -n)
  elseif(kind STREQUAL xz)
    set(tool ${XZ} -c)
  elseif(kind STREQUAL zst)
    set(tool ${ZSTD} -c -q)
  else()
    set(tool ${BZIP2} -c)
  endif()
  foreach(name plain listing empty)
    if(name STREQUAL listing)
      set(input ${LISTING})
    else()
      set(input ${OUT}/${name}.txt)
    endif()
    execute_process(COMMAND ${tool} INPUT_FILE ${input}
                    OUTPUT_FILE ${OUT}/${name}.txt.${kind}
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  execute_process(COMMAND ${CAT} ${OUT}/listing.txt.${kind}
                          ${OUT}/empty.txt.${kind} ${OUT}/plain.txt.${kind}
                  OUTPUT_FILE ${OUT}/joined.txt.${kind}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${OUT}/listing.txt.${kind} ${OUT}/empty.txt.${kind})
endforeach()
file(REMOVE ${OUT}/numbers.txt ${OUT}/empty.txt)
