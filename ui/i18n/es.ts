// The Spanish table: the default language and the fallback for every lookup. This part holds
// what the screens before the sign-in show; the rest (es-signed-in.ts) arrives with the pages
// behind it.
import type { esSignedIn } from "./es-signed-in";

export const es = {
  common: {
    app_name: "quillbay",
    tagline: "Copiloto con IA para pasar entrevistas",
    labels: {
      balance: "Saldo",
      account: "Cuenta",
      logout: "Cerrar sesión",
      user_fallback: "Usuario",
    },
    language: {
      label: "Idioma",
      spanish: "Español",
      english: "Inglés",
    },
    navigation: {
      dashboard: "Panel",
      profiles: "Perfiles",
      interview_audio: "Entrevista (audio)",
      ai_assistant_text: "Asistente IA (texto)",
      practice: "Práctica",
      billing: "Facturación",
      tutorials: "Tutoriales",
      session_history: "Historial de sesiones",
    },
    actions: {
      confirm: "Confirmar",
      cancel: "Cancelar",
      close: "Cerrar",
      save: "Guardar",
      delete: "Eliminar",
      clear: "Limpiar",
    },
    status: {
      loading: "Cargando…",
      success: "Listo",
      error: "Algo salió mal",
    },
    answers: {
      yes: "Sí",
      no: "No",
    },
    placeholders: {
      not_available: "No disponible",
    },
    units: {
      minutes_short: "min",
    },
  },
  auth: {
    login_page: {
      welcome_title: "Te damos la bienvenida a {{appName}}",
      welcome_subtitle: "Inicia sesión con tu correo Gmail y tu PIN de 4 dígitos.",
      tabs: {
        login: "Iniciar sesión",
        register: "Crear cuenta",
      },
      footer: {
        prompt: "¿No tienes cuenta?",
        action: "Regístrate",
        recover_pin: "¿Olvidaste tu PIN?",
        website: "Visita nuestro sitio web",
      },
    },
    register_page: {
      welcome_title: "Únete a {{appName}}",
      welcome_subtitle: "Crea tu cuenta en menos de un minuto.",
      submit: "Crear cuenta",
      footer: {
        prompt: "¿Ya tienes cuenta?",
        action: "Inicia sesión",
      },
    },
    visual: {
      title: "Llega preparado a cada entrevista",
      subtitle: "Respuestas en tiempo real adaptadas a tu perfil, mientras hablas.",
      footer: "Tus datos son tuyos. Las sesiones son privadas.",
      features: {
        adaptive: {
          title: "Respuestas adaptativas",
          description: "Sugerencias creadas a partir de tu currículum, el puesto y la empresa.",
        },
        secure: {
          title: "Privado por diseño",
          description: "La ventana permanece oculta al compartir pantalla.",
        },
        insight: {
          title: "Aprende de cada sesión",
          description: "Revisa transcripciones y respuestas para seguir mejorando.",
        },
      },
    },
    labels: {
      gmail: "Correo Gmail",
      pin_access: "PIN de acceso",
      first_name: "Nombre",
      last_name: "Apellido",
      pin_create: "Crea un PIN de 4 dígitos",
    },
    placeholders: {
      gmail_user: "tu.nombre",
      first_name: "Ana",
      last_name: "López",
    },
    hints: {
      gmail_verification:
        "Solo se aceptan cuentas de correo Gmail. Se enviará un código de verificación a tu correo.",
    },
    buttons: {
      sign_in: "Iniciar sesión",
      register: "Crear cuenta",
      processing: "Procesando…",
    },
    login: {
      title: "Iniciar sesión",
      email_label: "Correo",
      password_label: "PIN",
      submit: "Entrar",
    },
    otp: {
      title: "Verifica tu correo",
      description:
        "Hola {{name}}, enviamos un código de {{count}} dígitos al correo {{email}}. Revisa tu bandeja de entrada o la carpeta de spam.",
      label: "Código de verificación",
      submit: "Verificar",
      resend: "Reenviar código",
      resend_in: "Reenviar en {{seconds}}s",
      resend_success: "Te enviamos un nuevo código al correo",
      back: "Volver al inicio de sesión",
    },
    recover_pin: {
      title: "Recupera tu PIN",
      subtitle: "Te ayudamos a volver a entrar en tu cuenta.",
      description:
        "Ingresa tu correo Gmail y enviaremos tu PIN de 4 dígitos a tu bandeja de entrada.",
      submit: "Enviar mi PIN",
      success: "Si el correo existe, te enviaremos el PIN de seguridad a tu bandeja de entrada.",
      back: "¿Lo recordaste?",
      errors: {
        user_not_found: "No encontramos una cuenta con ese correo.",
        pin_not_set: "Esta cuenta no tiene un PIN configurado.",
        send_failed: "No pudimos enviar el PIN. Inténtalo de nuevo.",
        generic: "No pudimos procesar tu solicitud. Inténtalo de nuevo.",
      },
    },
    errors: {
      otp: {
        invalid_code: "El código no es válido.",
        generic: "No pudimos verificar el código. Inténtalo de nuevo.",
      },
      login_generic: "Email o Pin incorrecto.",
      register_generic: "No pudimos crear tu cuenta. Inténtalo de nuevo.",
      onboarding_generic: "No pudimos completar el onboarding. Inténtalo de nuevo.",
      invalid_credentials: "Usuario o PIN incorrecto.",
      invalid_token: "Tu sesión ya no es válida. Vuelve a iniciar sesión.",
      not_authenticated: "Necesitas iniciar sesión para continuar.",
    },
  },
  errors: {
    not_found: "No encontrado",
    server_error: "El servidor tuvo un problema. Inténtalo de nuevo.",
  },
};

export type TranslationTable = typeof es & typeof esSignedIn;
