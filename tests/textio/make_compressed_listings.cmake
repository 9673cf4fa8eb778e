# Makes the compressed listings of decompression_test with Debian's own
# tools, into OUT:
#
#   plain.txt                 the example listing, then a long run of numbered
#                             lines (some 450 KB)
#   plain.txt.EXT             plain.txt compressed: gz, xz, zst, bz2
#   listing.txt.EXT           the example listing compressed
#   joined.txt                the example listing, then plain.txt
#   joined.txt.EXT            the example listing, an empty file and
#                             plain.txt, each compressed on its own, one after
#                             another in one file (gzip members, xz streams,
#                             zstd frames, bzip2 streams)
#   wide.txt, huge.txt        the example listing with a comment after column
#                             78 of its first block's line 2, of 200,000 and
#                             1,100,000 bytes: the block's four lines come to
#                             some 195 KiB and 1.05 MiB
#   wide.txt.EXT, huge.txt.EXT  each compressed
#   stops.txt                 the example listing, a line end and a block
#                             whose identifier is on the line after its
#                             header line, whose lines 4 and 5 begin with
#                             the header tag, and whose line 5 holds letters
#                             in a sensor word, where msgdecode stops
#   stops.txt.EXT             stops.txt compressed
#
#   cmake -DLISTING=examples/listing.txt -DOUT=... -DGZIP=... -DXZ=...
#         -DZSTD=... -DBZIP2=... -DSEQ=... -DCAT=... -DHEAD=... -DTAIL=... -P make_compressed_listings.cmake
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${SEQ} 1000000 7 1400000
                OUTPUT_FILE ${OUT}/numbers.txt COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CAT} ${LISTING} ${OUT}/numbers.txt
                OUTPUT_FILE ${OUT}/plain.txt COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CAT} ${LISTING} ${OUT}/plain.txt
                OUTPUT_FILE ${OUT}/joined.txt COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${OUT}/empty.txt "")

# The first block's line 2 ends at column 78; a comment follows it. The
# pieces are cut by byte counts with head and tail, which keep the listing's
# CR LF line ends as they are.
file(READ ${LISTING} example)
string(FIND "${example}" "45131         8191" line_2)
math(EXPR comment_at "${line_2} + 18")
math(EXPR tail_from "${comment_at} + 1")
execute_process(COMMAND ${HEAD} -c ${comment_at} ${LISTING}
                OUTPUT_FILE ${OUT}/head.txt COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${TAIL} -c +${tail_from} ${LISTING}
                OUTPUT_FILE ${OUT}/tail.txt COMMAND_ERROR_IS_FATAL ANY)
foreach(shape wide:200000 huge:1100000)
  string(REPLACE ":" ";" shape ${shape})
  list(GET shape 0 name)
  list(GET shape 1 length)
  string(REPEAT "x" ${length} comment)
  file(WRITE ${OUT}/comment.txt "${comment}")
  execute_process(COMMAND ${CAT} ${OUT}/head.txt ${OUT}/comment.txt
                          ${OUT}/tail.txt
                  OUTPUT_FILE ${OUT}/${name}.txt COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(REMOVE ${OUT}/head.txt ${OUT}/tail.txt ${OUT}/comment.txt)
file(WRITE ${OUT}/stops.txt "${example}" "\n"
  "01463\n"
  "       5\n"
  "      2020-04-30 12:34:56  1      12345           40        45131"
  "         8191\n"
  "                                      0        57345        17618"
  "        30254\n"
  "01463 9\n"
  "01463 8                             ABC\n")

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
  foreach(name plain listing empty wide huge stops)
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
  file(REMOVE ${OUT}/empty.txt.${kind})
endforeach()
file(REMOVE ${OUT}/numbers.txt ${OUT}/empty.txt)
