# The song catalogue is data (content/songs.json) compiled into kf_game: at build time this file, run as a
# script, turns the JSON into C++ initialisers. A malformed catalogue stops the build with a message naming
# the file, the song and the member, so the game never meets a bad catalogue at run time.
#
# Included from src/CMakeLists.txt it wires up the generation, the songinfo tool; run with -P it generates.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  # Inputs: KF_SONGS_JSON (the catalogue), KF_SONGS_NAME (how messages name it), KF_SONGS_OUT (the .cpp).
  set(where "${KF_SONGS_NAME}")

  function(catalogue_fail message)
    message(FATAL_ERROR "${where}: ${message}")
  endfunction()

  # C++ string literal of a decoded JSON string.
  function(cxx_literal out value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "\n" "\\n" value "${value}")
    string(REPLACE "\t" "\\t" value "${value}")
    string(REPLACE "\r" "\\r" value "${value}")
    set(${out} "\"${value}\"" PARENT_SCOPE)
  endfunction()

  if(NOT EXISTS "${KF_SONGS_JSON}")
    catalogue_fail("file not found")
  endif()
  file(READ "${KF_SONGS_JSON}" catalogue)
  string(JSON top ERROR_VARIABLE error TYPE "${catalogue}")
  if(error)
    catalogue_fail("not valid JSON: ${error}")
  endif()
  if(NOT top STREQUAL "ARRAY")
    catalogue_fail("the catalogue must be a JSON array of song records, found ${top}")
  endif()

  # Reads member `name` of the record into `value_<name>`; `presence` says whether it may be absent.
  # Kinds: STRING, NUMBER, INTEGER (a whole number), FLAG (true/false), FLAGNUM (true/false or a number,
  # non-zero counting as true).
  macro(read_member name kind presence default)
    string(JSON type_${name} ERROR_VARIABLE absent_${name} TYPE "${record}" ${name})
    if(absent_${name})
      if("${presence}" STREQUAL "REQUIRED")
        catalogue_fail("member \"${name}\" is missing")
      endif()
      set(value_${name} "${default}")
    else()
      string(JSON raw_${name} GET "${record}" ${name})
      if("${kind}" STREQUAL "STRING")
        if(NOT type_${name} STREQUAL "STRING")
          catalogue_fail("member \"${name}\" must be a string, found ${type_${name}}")
        endif()
        cxx_literal(value_${name} "${raw_${name}}")
      elseif("${kind}" STREQUAL "FLAG" OR (("${kind}" STREQUAL "FLAGNUM") AND type_${name} STREQUAL "BOOLEAN"))
        if(NOT type_${name} STREQUAL "BOOLEAN")
          catalogue_fail("member \"${name}\" must be true or false, found ${type_${name}}")
        endif()
        if(raw_${name})
          set(value_${name} "true")
        else()
          set(value_${name} "false")
        endif()
      elseif(NOT type_${name} STREQUAL "NUMBER")
        catalogue_fail("member \"${name}\" must be a number, found ${type_${name}}")
      elseif("${kind}" STREQUAL "FLAGNUM")
        if(raw_${name} MATCHES "^-?0*(\\.0*)?([eE][-+]?[0-9]+)?$")
          set(value_${name} "false")
        else()
          set(value_${name} "true")
        endif()
      elseif("${kind}" STREQUAL "INTEGER")
        if(NOT raw_${name} MATCHES "^(-?[0-9]+)(\\.0*)?$")
          catalogue_fail("member \"${name}\" must be a whole number, found ${raw_${name}}")
        endif()
        set(value_${name} "${CMAKE_MATCH_1}")
        if(value_${name} GREATER 2147483647 OR value_${name} LESS -2147483648)
          catalogue_fail("member \"${name}\" does not fit 32 bits: ${raw_${name}}")
        endif()
      else()
        set(value_${name} "${raw_${name}}")
      endif()
    endif()
  endmacro()

  set(known title artist type price initialTileSpeed speedIncrease longNoteLimit shouldUseSmartNote
      baseSmartNoteLength allowHalfNote maxNoteLength mml)
  set(records "")
  string(JSON count LENGTH "${catalogue}")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(position RANGE ${last})
      set(where "${KF_SONGS_NAME}: song ${position}")
      string(JSON kind TYPE "${catalogue}" ${position})
      if(NOT kind STREQUAL "OBJECT")
        catalogue_fail("must be a JSON object, found ${kind}")
      endif()
      # Parse each record once on its own: far cheaper than querying the whole file per member.
      string(JSON record GET "${catalogue}" ${position})
      string(JSON title ERROR_VARIABLE missing GET "${record}" title)
      if(NOT missing)
        set(where "${KF_SONGS_NAME}: song ${position} \"${title}\"")
      endif()
      string(JSON members LENGTH "${record}")
      if(members GREATER 0)
        math(EXPR lastMember "${members} - 1")
        foreach(m RANGE ${lastMember})
          string(JSON name MEMBER "${record}" ${m})
          if(NOT name IN_LIST known)
            catalogue_fail("unknown member \"${name}\"")
          endif()
        endforeach()
      endif()

      read_member(title STRING REQUIRED "")
      read_member(artist STRING REQUIRED "")
      read_member(type STRING REQUIRED "")
      read_member(price INTEGER OPTIONAL "-1")
      read_member(initialTileSpeed NUMBER REQUIRED "")
      read_member(speedIncrease NUMBER REQUIRED "")
      read_member(longNoteLimit INTEGER REQUIRED "")
      read_member(shouldUseSmartNote FLAGNUM OPTIONAL "false")
      read_member(baseSmartNoteLength INTEGER OPTIONAL "16")
      read_member(allowHalfNote FLAG OPTIONAL "false")
      read_member(maxNoteLength INTEGER OPTIONAL "10")
      read_member(mml STRING REQUIRED "")

      string(APPEND records
        "    {.title = ${value_title},\n"
        "     .artist = ${value_artist},\n"
        "     .type = ${value_type},\n"
        "     .price = ${value_price},\n"
        "     .initialTileSpeed = ${value_initialTileSpeed},\n"
        "     .speedIncrease = ${value_speedIncrease},\n"
        "     .longNoteLimit = ${value_longNoteLimit},\n"
        "     .shouldUseSmartNote = ${value_shouldUseSmartNote},\n"
        "     .baseSmartNoteLength = ${value_baseSmartNoteLength},\n"
        "     .allowHalfNote = ${value_allowHalfNote},\n"
        "     .maxNoteLength = ${value_maxNoteLength},\n"
        "     .mml = ${value_mml}},\n")
    endforeach()
  endif()

  set(text "// Generated from ${KF_SONGS_NAME} at build time; edit the JSON, not this file.\n")
  string(APPEND text "#include \"keyfall/music/Songs.h\"\n\n")
  if(count GREATER 0)
    string(APPEND text "namespace {\nconstexpr SongRecord catalogue[] = {\n${records}};\n}  // namespace\n\n")
    string(APPEND text "constinit const std::span<const SongRecord> Songs::songInfo{catalogue};\n")
  else()
    string(APPEND text "constinit const std::span<const SongRecord> Songs::songInfo{};\n")
  endif()
  file(WRITE "${KF_SONGS_OUT}" "${text}")
  return()
endif()

set(catalogue_json ${PROJECT_SOURCE_DIR}/content/songs.json)
set(catalogue_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/SongCatalogue.cpp)
add_custom_command(
  OUTPUT ${catalogue_cpp}
  COMMAND ${CMAKE_COMMAND} -DKF_SONGS_JSON=${catalogue_json} -DKF_SONGS_NAME=content/songs.json
          -DKF_SONGS_OUT=${catalogue_cpp} -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${catalogue_json} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Compiling the song catalogue content/songs.json"
  VERBATIM)
target_sources(kf_game PRIVATE ${catalogue_cpp})

# For the people who write songs: per-song counts, or one song's tokens.
file(GLOB songinfo_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/songinfo/*.cpp)
if(songinfo_sources)
  add_executable(songinfo ${songinfo_sources})
  target_link_libraries(songinfo PRIVATE kf_game)
  keyfall_warnings(songinfo)
endif()
