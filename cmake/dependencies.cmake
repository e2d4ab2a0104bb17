# tavolin_deps: what the platform-neutral code links (JSON, Brotli decoding).
# tavolin_platform_deps: what the backend of this target links.
add_library(tavolin_deps INTERFACE)
add_library(tavolin_platform_deps INTERFACE)

if(WIN32)
  # Debian's headers are fine for MinGW, but never the host's whole /usr/include.
  set(win_include ${CMAKE_BINARY_DIR}/include)
  file(COPY /usr/include/nlohmann DESTINATION ${win_include})
  target_include_directories(tavolin_deps SYSTEM INTERFACE ${win_include})

  # Brotli's decoder, built from Debian's source package (scripts/fetch-brotli).
  if(NOT BROTLI_SOURCE_DIR)
    message(FATAL_ERROR "BROTLI_SOURCE_DIR is not set; run scripts/fetch-brotli")
  endif()
  file(GLOB brotli_sources ${BROTLI_SOURCE_DIR}/c/common/*.c ${BROTLI_SOURCE_DIR}/c/dec/*.c)
  add_library(brotlidec STATIC ${brotli_sources})
  target_include_directories(brotlidec SYSTEM PUBLIC ${BROTLI_SOURCE_DIR}/c/include)
  target_link_libraries(tavolin_deps INTERFACE brotlidec)

  # A bare Windows has no MinGW runtime DLLs.
  target_link_options(tavolin_deps INTERFACE -static -static-libgcc -static-libstdc++)
  target_compile_definitions(tavolin_deps INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  target_link_libraries(tavolin_platform_deps INTERFACE
    ole32 oleaut32 uuid shell32 shlwapi user32 gdi32 comctl32 advapi32 runtimeobject version iphlpapi)
else()
  find_package(PkgConfig REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
  target_link_libraries(tavolin_deps INTERFACE nlohmann_json::nlohmann_json PkgConfig::BROTLIDEC PkgConfig::ICU pthread)
  pkg_check_modules(GTK IMPORTED_TARGET gtk+-3.0 gtk+-unix-print-3.0 webkit2gtk-4.1 x11)
  if(GTK_FOUND)
    target_link_libraries(tavolin_platform_deps INTERFACE PkgConfig::GTK)
  endif()
endif()
