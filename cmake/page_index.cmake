# The web display's page, as the WebAssembly build serves it: its <html>
# says that the PC runs in the page (main.js takes pc_transport.js then).
file(READ ${FROM} page)
string(REPLACE "<html lang=\"en\">" "<html lang=\"en\" data-pc=\"in-page\">" page "${page}")
file(WRITE ${TO} "${page}")
