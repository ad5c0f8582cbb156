# Third-party libraries, all from Debian packages. Their headers are included
# only by Platform/ and the script layer, never by the rest of the engine.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1-c++)
pkg_check_modules(ODE REQUIRED IMPORTED_TARGET ode)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
# Movies: FFmpeg's Ogg demuxer, Theora and Vorbis decoders and its scaler.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
find_package(OpenGL REQUIRED)

find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
find_library(TINYXML_LIBRARY tinyxml REQUIRED)
find_path(STB_INCLUDE_DIR stb_image.h PATHS /usr/include/stb REQUIRED)

add_library(korvanta_deps INTERFACE)
target_include_directories(korvanta_deps SYSTEM INTERFACE ${TINYXML_INCLUDE_DIR} ${STB_INCLUDE_DIR})
# Debian's TinyXML is built with STL strings.
target_compile_definitions(korvanta_deps INTERFACE TIXML_USE_STL)
target_link_libraries(korvanta_deps INTERFACE
  PkgConfig::LUA PkgConfig::ODE PkgConfig::SDL2 PkgConfig::OPENAL
  PkgConfig::VORBISFILE PkgConfig::GTK3 PkgConfig::X11 PkgConfig::PNG PkgConfig::JPEG PkgConfig::FFMPEG OpenGL::GL
  ${TINYXML_LIBRARY} Threads::Threads ${CMAKE_DL_LIBS})
