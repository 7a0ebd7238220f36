# The nlohmann-json headers as one target, json_headers, for the program and the simulation alike.

add_library(json_headers INTERFACE)
if(CMAKE_CROSSCOMPILING)
  # The header-only library lives among the build machine's headers; adding that whole folder
  # would shadow the cross compiler's C headers, so only a link to its own folder is added.
  set(NLOHMANN_JSON_HEADERS /usr/include/nlohmann CACHE PATH
      "Folder of the nlohmann-json headers to use in the cross build")
  set(json_include ${CMAKE_BINARY_DIR}/json_include)
  file(MAKE_DIRECTORY ${json_include})
  file(CREATE_LINK ${NLOHMANN_JSON_HEADERS} ${json_include}/nlohmann SYMBOLIC)
  target_include_directories(json_headers SYSTEM INTERFACE ${json_include})
else()
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(json_headers INTERFACE nlohmann_json::nlohmann_json)
endif()
