# One target carries the language level, the warning set and the sanitizers; every target links it.
add_library(varnel_warnings INTERFACE)
target_compile_features(varnel_warnings INTERFACE cxx_std_20)
target_compile_options(varnel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor)
target_compile_definitions(varnel_warnings INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT)
if(VARNEL_UNITY_BUILD)
  # A batched source is included into the batch, so the compiler takes a test fixture in an
  # unnamed namespace for one declared in a header and warns about its linkage.
  target_compile_options(varnel_warnings INTERFACE -Wno-subobject-linkage)
endif()
if(VARNEL_WERROR)
  target_compile_options(varnel_warnings INTERFACE -Werror)
endif()
if(VARNEL_SANITIZE)
  list(JOIN VARNEL_SANITIZE "," _varnel_sanitizers)
  target_compile_options(varnel_warnings INTERFACE -fsanitize=${_varnel_sanitizers} -fno-omit-frame-pointer
                         -fno-sanitize-recover=all)
  target_link_options(varnel_warnings INTERFACE -fsanitize=${_varnel_sanitizers})
  # A sanitized build is there to run the tests: -O1 builds and runs them quickly and keeps
  # the warnings that need optimisation; line tables suffice for the reports' stack traces.
  # Debug keeps its own flags for the debugger.
  target_compile_options(varnel_warnings INTERFACE "$<$<NOT:$<CONFIG:Debug>>:-O1;-g1>")
endif()
