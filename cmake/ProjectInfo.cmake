# Build constants; every one is a cache variable so a packager can point them elsewhere.
set(VARNEL_VERSION_TEXT "v0.26" CACHE STRING "Version text shown and compared by the update check")
set(VARNEL_APP_NAME "Varnel" CACHE STRING "Program name")
set(VARNEL_REPO_OWNER "varnel" CACHE STRING "Owner of the program's release repository")
set(VARNEL_REPO_NAME "varnel" CACHE STRING "Name of the program's release repository")
set(VARNEL_RELEASES_URL "https://github.com/${VARNEL_REPO_OWNER}/${VARNEL_REPO_NAME}/releases" CACHE STRING "Releases page")
set(VARNEL_HOME_URL "https://github.com/${VARNEL_REPO_OWNER}/${VARNEL_REPO_NAME}" CACHE STRING "Home page")
set(VARNEL_CHAT_GROUP_URL "https://github.com/${VARNEL_REPO_OWNER}/${VARNEL_REPO_NAME}/discussions" CACHE STRING "Chat-group invitation")
set(VARNEL_SIBLING_NAME "Varnel for Kafka" CACHE STRING "Name of the sibling tool")
set(VARNEL_SIBLING_URL "https://github.com/${VARNEL_REPO_OWNER}/varnel-kafka" CACHE STRING "The sibling tool's page")
set(VARNEL_RELEASE_API_URL "https://api.github.com" CACHE STRING "Base URL of the release API")
# Empty means no usage ping is sent: nobody has configured a statistics host.
set(VARNEL_USAGE_PING_URL "" CACHE STRING "Usage-statistics endpoint (https://host/api/varnelTool/ping); empty sends nothing")
