# The sources of the variable driver, by name, so that a stray file cannot end up in the image.
# Included by varsmm/ and by the fuzz targets that compile the driver's code into themselves.
set(VARSMM_DIR ${CMAKE_SOURCE_DIR}/varsmm)
set(VARSMM_STORE_SOURCES
  ${VARSMM_DIR}/env/smm_env.cpp
  ${VARSMM_DIR}/store/defaults.cpp
  ${VARSMM_DIR}/store/enumerate.cpp
  ${VARSMM_DIR}/store/guid_table.cpp
  ${VARSMM_DIR}/store/name_cache.cpp
  ${VARSMM_DIR}/store/nvar_record.cpp
  ${VARSMM_DIR}/store/preserve.cpp
  ${VARSMM_DIR}/store/reclaim.cpp
  ${VARSMM_DIR}/store/scratch.cpp
  ${VARSMM_DIR}/store/store_access.cpp
  ${VARSMM_DIR}/store/store_commit.cpp
  ${VARSMM_DIR}/store/store_copy.cpp
  ${VARSMM_DIR}/store/store_header.cpp
  ${VARSMM_DIR}/store/store_list.cpp
  ${VARSMM_DIR}/store/store_ops_flash.cpp
  ${VARSMM_DIR}/store/store_ops_memory.cpp
  ${VARSMM_DIR}/store/store_setup.cpp
  ${VARSMM_DIR}/store/store_walk.cpp
  ${VARSMM_DIR}/store/store_write.cpp)
set(VARSMM_SOURCES ${VARSMM_STORE_SOURCES}
  ${VARSMM_DIR}/services/defaults_rule.cpp
  ${VARSMM_DIR}/services/driver_state.cpp
  ${VARSMM_DIR}/services/field_table.cpp
  ${VARSMM_DIR}/services/get_variable.cpp
  ${VARSMM_DIR}/services/hooks.cpp
  ${VARSMM_DIR}/services/lock_list.cpp
  ${VARSMM_DIR}/services/mor_rules.cpp
  ${VARSMM_DIR}/services/name_rules.cpp
  ${VARSMM_DIR}/services/set_rules.cpp
  ${VARSMM_DIR}/services/set_variable.cpp
  ${VARSMM_DIR}/services/watchdog.cpp
  ${VARSMM_DIR}/startup/entry.cpp
  ${VARSMM_DIR}/startup/interfaces.cpp
  ${VARSMM_DIR}/startup/mirror.cpp
  ${VARSMM_DIR}/startup/smi_handler.cpp
  ${VARSMM_DIR}/startup/store_setup.cpp
  ${VARSMM_DIR}/startup/update_protocol.cpp)
