// Test helper: captures what the process writes to standard error, where the OSAL's own
// diagnostics go.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

namespace osal_test
{

// Captures what is written to standard error while it lives.
class StderrCapture
{
  public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_iSaved = dup(STDERR_FILENO);
        m_psFile = std::tmpfile();
        dup2(fileno(m_psFile), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        vRestore();
        std::fclose(m_psFile);
    }
    std::string Text()
    {
        vRestore();
        std::string sText;
        std::rewind(m_psFile);
        char acBuffer[256];
        size_t tRead = 0;
        while ((tRead = std::fread(acBuffer, 1, sizeof(acBuffer), m_psFile)) > 0)
        {
            sText.append(acBuffer, tRead);
        }
        return sText;
    }

  private:
    void vRestore()
    {
        if (m_iSaved >= 0)
        {
            std::fflush(stderr);
            dup2(m_iSaved, STDERR_FILENO);
            close(m_iSaved);
            m_iSaved = -1;
        }
    }
    int m_iSaved = -1;
    FILE* m_psFile = nullptr;
};

} // namespace osal_test
