# cmake -DDIR=dir -P compress_pages.cmake: DIR/NAME.1.gz beside each DIR/NAME.1, compressed as
# Debian wants manual pages (gzip -9n: best compression, no name or time stamp inside).
file(GLOB pages ${DIR}/*.1)
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9n -c ${page} OUTPUT_FILE ${page}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()
