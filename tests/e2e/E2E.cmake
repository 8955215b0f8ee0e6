# End-to-end journeys: the real program driven through the accessibility
# interface with real pointer and key events. Each journey starts its own X
# server and accessibility bus inside its own D-Bus session, so it neither
# needs nor disturbs the display of the other GUI tests.
find_program(RZ_DBUS_RUN_SESSION dbus-run-session)
find_program(RZ_XVFB Xvfb)
find_program(RZ_XDOTOOL xdotool)
set(RZ_SYSTEM_PYTHON /usr/bin/python3)   # python3-pyatspi lives there

if(RZ_DBUS_RUN_SESSION AND RZ_XVFB AND RZ_XDOTOOL AND EXISTS ${RZ_SYSTEM_PYTHON})
  foreach(journey IN ITEMS sample_roundtrip first_run existing_ref list_commands import english
                           prefix copy_mail_xml drop_file save_fails signal_end crash_recovery vcard
                           open_by_name kill_after_save)
    add_test(NAME e2e.${journey}
      COMMAND ${RZ_DBUS_RUN_SESSION} -- ${RZ_SYSTEM_PYTHON}
              ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_journeys.py
              --bin $<TARGET_FILE:rurezada>
              --work ${CMAKE_CURRENT_BINARY_DIR}/e2e-work
              ${journey})
    set_tests_properties(e2e.${journey} PROPERTIES
      LABELS e2e
      TIMEOUT 300
      RESOURCE_LOCK display
      ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;LANGUAGE=")
  endforeach()
else()
  message(STATUS "End-to-end journeys skipped: dbus-run-session, Xvfb, xdotool or ${RZ_SYSTEM_PYTHON} missing")
endif()
