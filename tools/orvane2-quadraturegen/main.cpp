// Writes the frequency shifter's quadrature table (see QuadratureTable.cpp for the
// design):
//   orvane2-quadraturegen [output file]   (default: standard output)
#include "platform/media/OutputFile.h"
#include "tools/TableGeneratorMain.h"
#include "tools/orvane2-quadraturegen/QuadratureTable.h"

int main(int argc, char** argv)
{
    // Before anything is opened.
    gmpi_host::openStandardDescriptors();
    return ov25::tools::writeGeneratedTable(
        argc, argv, "the quadrature table", ov25::quadraturegen::quadratureTableSource,
        "usage: orvane2-quadraturegen [output file]   (default: standard output)\n");
}
