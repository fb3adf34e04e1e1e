# Libraries the subcommands use.
find_package(nlohmann_json CONFIG REQUIRED)
target_link_libraries(inkband_cli PRIVATE inkband_stream_tools inkband_modeinfo nlohmann_json::nlohmann_json)
target_link_libraries(inkband_cli PRIVATE inkband_host inkband)
