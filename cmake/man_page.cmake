# Writes the manual page: runs `${TARVO} --man` into ${OUT}.
execute_process(COMMAND ${TARVO} --man OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "${TARVO} --man failed: ${status}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
