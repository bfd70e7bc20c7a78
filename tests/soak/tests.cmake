# The soak run (korvane-soak): a whole 128K for 100000 frames on a BASIC program that pages
# memory and plays the AY, every frame drawn and the sound produced, unpaced. In the
# sanitizer build it must end with no finding; in every build memory use must stay flat.
add_test(NAME soak.128k_paging_and_ay
  COMMAND $<TARGET_FILE:korvane-soak> --frames 100000 --rom-dir ${KORVANE_SHARED_DIR}/roms)
set_tests_properties(soak.128k_paging_and_ay PROPERTIES SKIP_RETURN_CODE 77 LABELS "soak" TIMEOUT 1800)
