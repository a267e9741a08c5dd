# Registers the COM servers in DLLS with regsvr32 (native Windows test runs).
foreach(dll IN LISTS DLLS)
    execute_process(COMMAND regsvr32 /s ${dll} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "regsvr32 ${dll} failed: ${rc}")
    endif()
endforeach()
