# Copies Qt's own translations (qt_*.qm) beside the program.
file(GLOB qms "${SRC}/qt_*.qm")
file(MAKE_DIRECTORY "${DST}")
foreach(qm ${qms})
  file(COPY "${qm}" DESTINATION "${DST}")
endforeach()
